// Reads one option: 1 or 2 create the directory "pasta1", 3 opens a web
// search page in the default browser, anything else writes a notice.
#include <cstdint>

#include "common.h"
#include "platform.h"

int main()
{
    // The home page that option 3 opens.
    constexpr const char* endereco = "www.google.com";
    // "não tem acão prevista" in Latin-1; a terminal or console that shows
    // other text gets it converted.
    constexpr const char* aviso = "n\xE3o tem ac\xE3o prevista";

    common::Reader entrada(platform::standard_input);
    std::int32_t opcao = entrada.read_int();
    int status = 0;

    if (opcao == 1 || opcao == 2) {
        status = platform::make_directory("exercicio2", "pasta1");
    } else if (opcao == 3) {
        status = platform::open_web_address("exercicio2", endereco);
    } else {
        common::write_text(aviso);
    }
    return common::finish("exercicio2", entrada, status);
}
