// An empty program: main returns 0 without doing anything.
int main(){}
