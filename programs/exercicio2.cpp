// Reads one option: 1 or 2 create the directory "pasta1", 3 opens a web
// search page in the default browser, anything else writes a notice.
#include <cstdint>
#include <cstdio>

#include "common.h"
#include "platform.h"

int main()
{
    // The home page that option 3 opens.
    constexpr const char* endereco = "www.google.com";
    // "não tem acão prevista" in Latin-1, and in UTF-8 for a UTF-8 terminal.
    constexpr const char* aviso = "n\xE3o tem ac\xE3o prevista";
    constexpr const char* aviso_utf8 = "n\xC3\xA3o tem ac\xC3\xA3o prevista";

    common::Reader entrada(stdin);
    std::int32_t opcao = entrada.read_int();
    int status = 0;

    if (opcao == 1 || opcao == 2) {
        status = platform::make_directory("exercicio2", "pasta1");
    } else if (opcao == 3) {
        status = platform::open_web_address("exercicio2", endereco);
    } else if (platform::stdout_is_utf8_terminal()) {
        std::fputs(aviso_utf8, stdout);
    } else {
        std::fputs(aviso, stdout);
    }
    return common::finish_output("exercicio2", status);
}
