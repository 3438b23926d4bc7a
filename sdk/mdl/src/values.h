// The typed values of namespace mi (IData and its kinds) and their creation by type name, as
// ITransaction::create makes them:
//
//   "Boolean", "Sint8" ... "Sint64", "Uint8" ... "Uint64", "Float32", "Float64", "Size",
//   "Difference"                       INumber kinds
//   "Color", "Color3"                  IColor, IColor3 (r, g, b[, a])
//   "Boolean<n>", "Sint32<n>", "Uint32<n>", "Float32<n>", "Float64<n>" (n 2 to 4)
//                                      the vector compounds (x, y, z, w)
//   "String"                           IString
//   "Void"                             IVoid
//   "Pointer<Interface>"               IPointer
//   "Map<T>"                           IMap of values of type T ("Interface": any)
//   "T[n]"                             IArray of n default values of type T ("Interface": IVoid)
#pragma once

#include <string>
#include <vector>

#include "object.h"

namespace mdlsdk {

// A new value of `type_name`, or null for a name not listed above.
mi::base::IInterface* CreateValue(const char* type_name);

// A new IString holding `text`.
mi::IString* MakeString(const std::string& text);

// A new IArray ("String[n]") of the strings.
mi::IArray* MakeStringArray(const std::vector<std::string>& strings);

// A new IArray ("Pointer<Interface>[n]") of IPointers to the objects.
mi::IArray* MakePointerArray(const std::vector<Handle<mi::base::IInterface>>& objects);

}  // namespace mdlsdk
