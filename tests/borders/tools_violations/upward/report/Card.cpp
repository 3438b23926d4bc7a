// A report that reaches up into the commands that use it.
#include "commands/OutFolder.h"
