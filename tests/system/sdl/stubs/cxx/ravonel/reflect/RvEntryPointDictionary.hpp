#include <ravonelCXX.h>
