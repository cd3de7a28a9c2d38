/* The plain C program that exercicio1 is measured against: scanf and puts. */
#include <stdio.h>

int main(void)
{
    int v[5] = {0, 0, 0, 0, 0};
    int i;
    for (i = 0; i <= 4; i++) {
        if (scanf("%d", &v[i]) != 1) {
            break;
        }
    }
    for (i = 0; i <= 4; i++) {
        if (v[i] >= 20) {
            puts("inseriu valor superior a 20");
        } else {
            puts("inseriu valor inferior a 20");
        }
    }
    return 0;
}
