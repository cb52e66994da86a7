// qorva-case-service: reference case service (built out with the service layer).
#include <iostream>

int main() {
    std::cerr << "qorva-case-service: the reference case service is not built yet\n";
    return 1;
}
