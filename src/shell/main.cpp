#include <memory>

#include "shell/app.hpp"

int main(int argc, char** argv) { zelto::run(argc, argv); }

// WebKit's libraries are built without RTTI and bind to the copies of
// libstdc++'s out-of-line helpers that this executable holds. In a sanitizer
// build those copies carry the vptr check, which cannot read the types of
// WebKit's objects and stops the program. This file is compiled without that
// check and, linked first, provides the copy of shared_ptr's release that
// everyone binds to.
void zelto_unchecked_shared_release() { auto p = std::make_shared<int>(0); }
