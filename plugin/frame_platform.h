// The few services of the plug-in frame that each operating system provides in
// its own way: text conversion from the system's 8-bit code page, and the type
// library behind the dispatch slots of ISynthParameters. frame_platform_posix.cpp
// is the side without a component system; the Win32 side uses the system's.
#pragma once

#include <cstdint>

#include "plugin/com_basics.h"

namespace kv {

struct ISynthParameters;

// Converts the terminated 8-bit `text` (the system's ANSI code page) into
// `buffer` of `length` wide characters. Writes the characters and the
// terminator as far as they fit: a text that is too long is cut and left
// unterminated. Returns the number of characters written (0 when length < 1).
int32_t AnsiToWide(const char* text, WCHAR* buffer, int32_t length);

// String `id` of the string table resource of the module that holds this code,
// copied as LoadModuleString does: the characters copied (0 and an empty text
// when the table has no such string), or -1 when the module carries no string
// table there (no resources on this system, or a program linked with the
// frame); the built-in kStringTable answers then.
int32_t LoadStringResource(uint32_t id, char* buffer, int32_t length);

// Dispatch through the type library that describes ISynthParameters, looked up
// by its identifier on first use and kept for the life of the module. Without
// a registered type library: a count of 0 and E_NOTIMPL. The callers have
// checked their own arguments (index 0, null interface identifier).
HRESULT ParameterTypeInfoCount(UINT* count);
HRESULT ParameterTypeInfo(LCID locale, ITypeInfo** info);
HRESULT ParameterIdsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
HRESULT ParameterInvoke(ISynthParameters* self, DISPID member, WORD flags,
                        DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                        UINT* argumentError);

}  // namespace kv
