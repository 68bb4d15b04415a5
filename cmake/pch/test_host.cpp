// Compiles the precompiled headers that every test of ours reuses.
int main() { return 0; }
