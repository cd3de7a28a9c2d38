// Says whether positive or negative numbers are in the majority among five values.
#include <cstdint>

#include "finish.h"
#include "output.h"
#include "reader.h"

int main()
{
    common::set_program_name("exercicio5");
    common::Reader entrada;
    std::int32_t v[5];
    std::int32_t i = 0;
    std::int32_t x = 0;  // how many values are positive
    std::int32_t z = 0;  // how many values are negative
    std::int32_t y = 0;  // the balance: positives less negatives

    common::read_five(entrada, v);
    for (i = 0; i <= 4; i++) {
        if (v[i] > 0) {
            x++;
        } else if (v[i] < 0) {
            z++;
        }
    }
    y = x - z;
    if (y > 0) {
        common::write_message_line("existem mais numeros positivos que negativos");
    } else if (y < 0) {
        common::write_message_line("existem menos numeros positivos que negativos");
    } else {
        common::write_message_line("o numero de mumeros negativos e positivos e igual");
    }
    return common::finish(entrada, 0);
}
