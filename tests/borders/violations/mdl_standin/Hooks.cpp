// Steers the MDL SDK stand-in through its test hooks.
#include <mi/standin/control.h>
