// Steers the MDL SDK stand-in through its test hooks.
#include <mdl_standin/control.h>
