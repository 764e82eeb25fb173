// The Windows build loads GL with libepoxy, which needs no start-up call;
// this header stands in for the other loader's until every system uses it.
#pragma once
#include <epoxy/gl.h>
#define GLEW_OK 0
inline int glewInit() { return GLEW_OK; }
