#include <cstdio>

#include "metrics/model.h"

int main() {
    std::printf("tarn %s\n", kTarnVersion);
    return 0;
}
