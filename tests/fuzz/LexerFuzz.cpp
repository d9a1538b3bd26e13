// The run-time configured tokenizer: its configuration file (first byte odd) or a text to tokenize
// with a configuration of keywords and user tokens.
#include "FuzzSupport.h"

#include "game/shell/Lexer.h"
#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    if (size == 0) return 0;
    CLexer lexer;
    // An odd first byte fuzzes the configuration file, with the rest of the input as its
    // serialized form.
    if (data[0] & 1) {
        plat::BinaryReader ar(data + 1, size - 1);
        try {
            lexer.Serialize(ar);
        } catch (const plat::ReadError&) {
            return 0;
        }
        // What read is written out and read into a fresh lexer, so a throw here means the written
        // form does not read back.
        plat::BinaryWriter out;
        lexer.Serialize(out);
        plat::BinaryReader back(out.Buffer());
        CLexer again;
        try {
            again.Serialize(back);
        } catch (const plat::ReadError&) {
            fuzz::Broken("a lexer configuration that read cannot be read back");
        }
        return 0;
    }
    lexer.AddKeyword(1, L"if", L"");
    lexer.AddKeyword(2, L"while", L"");
    lexer.AddSubtoken(0, 10, L"+", L"");
    lexer.AddSubtoken(0, 11, L"++", L"");
    lexer.AddSubtoken(1, 12, L"<<=", L"");
    // Bits 1 to 3 of the first byte choose the options: an even byte 0x0A gives 5.
    lexer.SetOptions(data[0] >> 1 & 7, 0);
    const std::wstring text = plat::AnsiToWide(fuzz::Text(data + 1, size - 1));
    int32_t position = 0;
    // The step cap keeps a lexer stuck on one position from looping forever.
    for (int steps = 0; steps <= int(text.size()) + 2; ++steps) {
        const int32_t kind = lexer.GetToken(&text, position);
        if (kind == CLexer::KindEnd || kind == CLexer::KindError) break;
        // Each token must end at or after the position it started from, and the next read starts
        // just past that end.
        if (lexer.GetTokenEnd() + 1 <= position) fuzz::Broken("the lexer does not move on");
        position = lexer.GetTokenEnd() + 1;
    }
    return 0;
}
