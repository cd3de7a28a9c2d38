// Reads one option: 1 or 2 create the directory "pasta1", 3 opens a web
// search page in the default browser, anything else writes a notice.
#include <cstdint>

#include "actions.h"
#include "finish.h"
#include "output.h"
#include "reader.h"

int main()
{
    common::set_program_name("exercicio2");
    // The home page that option 3 opens, as a bare host name.
    constexpr const char* endereco = "www.google.com";
    // "não tem acão prevista" in Latin-1; a terminal or console that shows
    // other text gets it converted.
    constexpr const char* aviso = "n\xE3o tem ac\xE3o prevista";

    common::Reader entrada;
    std::int32_t opcao = entrada.read_int();
    int status = 0;

    if (opcao == 1 || opcao == 2) {
        status = common::make_directory(entrada, "pasta1");
    } else if (opcao == 3) {
        status = common::open_web_address(entrada, endereco);
    } else {
        common::write_text(aviso);
    }
    return common::finish(entrada, status);
}
