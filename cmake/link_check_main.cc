// The program of a layer's link check (cmake/Ver4Layers.cmake): what is
// checked is that it links; it is never run.
int main() { return 0; }
