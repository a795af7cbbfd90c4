#pragma once
// The graphics library's own declarations for the rendering layer, with the prototypes of the
// extension entry points (Mesa exports them from libOpenGL).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
