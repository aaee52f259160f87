// The process's path from entry to the window event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "diag.h"
#include "lib.h"
#include "shell/app.h"
#include "shell/context.h"

namespace quillmere_lib {

namespace {

// Shared by `run_app` and the thread without a lock: `run_app` fills in the assets before the
// start and reads the result only after the join.
struct ContextJob {
    shell::EmbeddedAssets assets;
    std::optional<shell::AppContext> context;
    std::string error;
};

void* build_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = shell::app_context(std::move(job->assets), shell::embedded_icon_png());
    } catch (const std::exception& e) {
        // An exception leaving the thread's start function would end the process without the
        // message below, so its text is carried back and `context` stays empty.
        job->error = e.what();
    }
    return nullptr;
}

[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(101);
}

}  // namespace

void run_app(int argc, char** argv) {
    diag::init_log();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto startup = find_startup_file(args);
    if (startup) {
        // With an error code, a working folder that cannot be read does not throw; an empty path
        // is passed on and the start-up path stays as given.
        std::error_code ec;
        const auto working_folder = std::filesystem::current_path(ec);
        startup = absolute_startup_path(*startup, ec ? std::filesystem::path() : working_folder);
    }

    shell::ShellOptions options = shell::parse_options(args);
    shell::init_toolkit(argc, argv);

    auto states = std::make_shared<StateRegistry>();
    register_states(*states, startup);

    ContextJob job;
    job.assets = shell::embedded_assets();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, build_context, &job); rc != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) fatal("the application context failed during its creation: " + job.error);

    std::string build_error;
    auto app = shell::ShellApp::build(std::move(*job.context), states, options, build_error);
    if (!app) fatal("error while building Quillmere: " + build_error);
    // Ends the process with `_exit` once the loop is over, so neither `app` nor `states` is
    // destroyed here.
    app->run();
}

}  // namespace quillmere_lib
