// Totals five purchase amounts; then, for each of the values at positions 1
// to 4 (the second to the fifth), writes the total and that value plus the
// 23% tax on the total.
#include <cstdint>

#include "arithmetic.h"
#include "finish.h"
#include "output.h"
#include "reader.h"

int main()
{
    common::set_program_name("exercicio4");
    common::Reader entrada;
    std::int32_t v[5];
    std::int32_t i = 0;
    std::int32_t pcompra = 0;
    std::int32_t iva;     // set on each pass before use
    std::int32_t pvenda;  // likewise

    common::read_five(entrada, v);
    for (i = 0; i <= 4; i++) {
        pcompra = common::wrapping_add(pcompra, v[i]);
    }
    for (i = 1; i <= 4; i++) {
        // |pcompra * 0.23| < 2^31, so the truncation always fits.
        iva = static_cast<std::int32_t>(static_cast<double>(pcompra) * 0.23);
        pvenda = common::wrapping_add(v[i], iva);
        common::write_value_line(pcompra);
        common::write_value_line(pvenda);
    }
    return common::finish(entrada, 0);
}
