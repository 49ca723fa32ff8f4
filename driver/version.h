/* grelvo's own version (the banner keeps the version of the program it
 * stands for). CMake reads the number from here for the package. */
#ifndef GRELVO_DRIVER_VERSION_H
#define GRELVO_DRIVER_VERSION_H

#define GRELVO_VERSION "1.3.0"
#define GRELVO_VERSION_LINE "grelvo " GRELVO_VERSION

#endif
