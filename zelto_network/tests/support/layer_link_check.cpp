// Links one layer of the node client alone (see the layer checks in the CMake file).
int main() { return 0; }
