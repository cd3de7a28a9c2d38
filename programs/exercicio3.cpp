// After each of five values, writes the running sum less a fifth of it.
#include <cstdint>

#include "arithmetic.h"
#include "finish.h"
#include "output.h"
#include "reader.h"

int main()
{
    common::set_program_name("exercicio3");
    common::Reader entrada;
    std::int32_t v[5];
    std::int32_t i = 0;
    std::int32_t soma = 0;
    std::int32_t media;      // set on each pass before use
    std::int32_t variancia;  // likewise

    common::read_five(entrada, v);
    for (i = 0; i <= 4; i++) {
        soma = common::wrapping_add(soma, v[i]);
        media = soma / 5;          // always 5, truncated toward zero
        variancia = soma - media;  // same sign as soma and no larger: cannot overflow
        common::write_value_line(variancia);
    }
    return common::finish(entrada, 0);
}
