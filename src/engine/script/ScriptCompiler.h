// The script compiler: story-script text to assembly text for the script assembler.
//
// The language is small and C-like: dynamically typed int, float and string values; global and local
// variables and one-dimensional arrays; functions with parameters; host functions declared by name;
// if/else, while, break, continue, switch with case and default, and return. Every value passes through
// the thread stack and the two temporary globals _T0 and _T1. Source text is in the data's ANSI code
// page. Comments, "#include" and "#define" are handled by a preprocessor over the source lines.
#pragma once

#include "engine/script/ScriptStream.h"

#include <stdexcept>
#include <string>

// The error text of the whole toolchain (compiler and assembler) after a failed step.
extern std::wstring g_ScriptCompilerError;

// Thrown to end a compilation or an assembly; the error text is then in g_ScriptCompilerError.
class CScriptCompileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Source file (read through the data-file access) to image. Throws CScriptCompileError.
void CompileScriptFile(const std::wstring& path, int32_t stackSize, CScriptStream* image);
// Source text to assembly text. Throws CScriptCompileError.
void CompileScriptMemory(CScriptStream* source, CScriptStream* assembly, int32_t stackSize);
// Assembly text to image. Throws CScriptCompileError.
void AssembleScriptMemory(CScriptStream* assembly, CScriptStream* image);

// Folders that "#include" names are looked up in and confined to: the data's script folder first, then
// the folder of the compiled file. Tests and tools may change the first.
extern std::wstring g_ScriptIncludeFolder;
