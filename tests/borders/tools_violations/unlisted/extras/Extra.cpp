// A room that nobody gave its place in the table.
#include <string>
