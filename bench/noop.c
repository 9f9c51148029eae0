/* The start-up yardstick: a C program that returns at once. */
int main(void) {
    return 0;
}
