// Ends by one sanitizer report, as a faulty engine would: "undefined" binds a reference to a null pointer,
// "address" reads a heap block after freeing it.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "undefined") == 0) {
        int* none = argc > 2 ? new int(0) : nullptr;
        const int& value = *none;
        std::printf("%p\n", static_cast<const void*>(&value));
        return 0;
    }
    if (std::strcmp(argv[1], "address") == 0) {
        char* block = new char[4]();
        delete[] block;
        const volatile char* freed = block;
        std::printf("%d\n", freed[0]);
        return 0;
    }
    return 2;
}
