// The screen's shared memory: the System V segment through which the library
// shares the screen's image with the X server is made private and marked for
// removal, so that none is left behind however the game ends.
#include "shell/x11_shared_memory.h"

#include <allegro.h>
#include <xalleg.h>

#include <sys/shm.h>
#include <unistd.h>

// The screen's segment, should the server have gone while the screen mode was
// being set, before secure_screen_memory; only one this process created.
void remove_screen_memory()
{
    struct shmid_ds segment;
    int segment_id = _xwin.shminfo.shmid;
    if (shmctl(segment_id, IPC_STAT, &segment) == 0 && segment.shm_cpid == getpid())
        shmctl(segment_id, IPC_RMID, nullptr);
}

// The screen's image is shared with the X server through System V shared
// memory, which the library creates open to every user and frees only in its
// own shutdown. Once the server has attached it, it is made the owner's alone
// and marked for removal, so the kernel frees it however the game ends.
void secure_screen_memory()
{
    if (!_xwin.display || !_xwin.use_shm)
        return;
    XLOCK();
    // The server attaches the segment when it handles the mode's attach
    // request; a round trip makes sure it has before the segment is marked.
    XSync(_xwin.display, False);
    int segment_id = _xwin.shminfo.shmid;
    struct shmid_ds segment;
    bool server_attached = shmctl(segment_id, IPC_STAT, &segment) == 0 && segment.shm_nattch >= 2;
    if (server_attached) {
        segment.shm_perm.mode = 0600;
        shmctl(segment_id, IPC_SET, &segment);
        shmctl(segment_id, IPC_RMID, nullptr);
    }
    XUNLOCK();
}
