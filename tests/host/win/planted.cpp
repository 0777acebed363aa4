// A library that a test puts into the working folder, to see whether loading it by name
// finds it there.
extern "C" __declspec(dllexport) int plantedLibrary() {
    return 42;
}
