// A shared library built without a version record.
int orvoPlainProbe() {
    return 1;
}
