// Linked with the whole of one layer's library and only the libraries below
// it: a call from that layer into one above it leaves an undefined
// reference, and the build stops here.
int main() { return 0; }
