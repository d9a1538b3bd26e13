// Shader assembly texts; a program that assembles must serialise and read back equal.
#include "FuzzSupport.h"

#include "platform/shader/ShaderAsm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    plat::shader::Program program;
    std::string messages;
    if (plat::shader::Assemble(fuzz::Text(data, size), program, messages) != 0) return 0;
    const std::vector<uint8_t> bytes = plat::shader::Serialize(program);
    plat::shader::Program back;
    std::string error;
    if (!plat::shader::Deserialize(bytes, back, error) || !(back == program))
        fuzz::Broken("an assembled shader does not read back from its bytes");
    return 0;
}
