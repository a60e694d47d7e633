/* A stand-in for deskstart that restarts itself as the client does: the
 * first copy starts a second one detached (its own session, double fork,
 * the same program path and environment) and quits; the second copy runs
 * until the file named by RESTART_RELEASE exists. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argc;
    const char* release = getenv("RESTART_RELEASE");
    if (release == NULL) return 2;
    if (getenv("RESTARTED_COPY") == NULL) {
        setenv("RESTARTED_COPY", "1", 1);
        pid_t child = fork();
        if (child == 0) {
            setsid();
            if (fork() == 0) {
                execv(argv[0], argv);
                _exit(127);
            }
            _exit(0);
        }
        usleep(200 * 1000);
        return 0;
    }
    for (int i = 0; i < 1200 && access(release, F_OK) != 0; ++i) usleep(100 * 1000);
    return 0;
}
