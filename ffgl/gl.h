// All GL access goes through GLEW's loader (GL 1.1 comes from the system library).
#pragma once
#include <GL/glew.h>
