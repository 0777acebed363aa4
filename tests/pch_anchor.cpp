// The program a tests folder's precompiled headers are made with; it is never run.
int main() { return 0; }
