// The smallest program worth starting: it only ends.
int main() { return 0; }
