#include "shell/app.hpp"

int main(int argc, char** argv) { zelto::run(argc, argv); }
