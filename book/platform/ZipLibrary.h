#pragma once

// libzip, with the cryptography and compression libraries under it, is the largest part of what
// the program would load before main. It is loaded when first used instead: every zip_ function
// the programs call is defined in ZipLibrary.cpp and goes to the library loaded then (once, on
// whichever thread comes first; the others wait for it). A program that cannot load it says so
// on standard error and ends with status 127, as the dynamic loader does for a missing library.
//
// Loads it now (a worker started at launch calls this, so the book's opening finds it loaded).
void PreloadZipLibrary();
