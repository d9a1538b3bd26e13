// The script assembler: the compiler's assembly text to an executable "XSE0" image, in two passes over
// the lines (the first collects functions, variables, labels and directives, the second encodes the
// instructions). Identifiers are upper-cased as they are read.
#pragma once

#include "engine/script/ScriptStream.h"

// Throws CScriptCompileError (ScriptCompiler.h) with the error text in g_ScriptCompilerError.
void AssembleScript(CScriptStream* assembly, CScriptStream* image);
