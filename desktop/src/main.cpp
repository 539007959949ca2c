// parvix-ui: the desktop program.
int main(int argc, char** argv) { return 0; }
