// A public header that holds its material through the module core's own handle.
#include "matcore/HostPtr.h"
