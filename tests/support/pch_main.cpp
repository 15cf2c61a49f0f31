// The executable that owns the precompiled test headers every test binary reuses.
int main() { return 0; }
