// A library that a test lays in the current folder, where a planted DLL would lie: the
// client's search order must never load it by its bare name.
extern "C" __declspec(dllexport) int plantedProbe() { return 54; }
