// Says of each of five values whether it is at least 20 or below 20.
#include <cstdint>

#include "finish.h"
#include "output.h"
#include "reader.h"

int main()
{
    common::set_program_name("exercicio1");
    common::Reader entrada;
    std::int32_t v[5];
    std::int32_t i = 0;

    common::read_five(entrada, v);
    for (i = 0; i <= 4; i++) {
        if (v[i] >= 20) {
            common::write_message_line("inseriu valor superior a 20");
        } else {
            common::write_message_line("inseriu valor inferior a 20");
        }
    }
    return common::finish(entrada, 0);
}
