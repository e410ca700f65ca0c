// A shared library with nothing in it but one function: the plug-in loader's tests load it to
// have a library that certainly loads and registers no class.
extern "C" int jhostEmptyLibraryMarker() { return 1; }
