/* The yardstick for a short download: the vxtcopy download's exchange in
 * plain C, linking nothing but the C library. One VXT_REQ out (command 91 at
 * offset 0, the remote path at 132, request flag 1 at 1320), one back (its
 * status at 1318 must be 0, the size at 652), the file's bytes into FILE,
 * then a half-close and a drain to the server's close.
 *
 *   plain_download REMOTE_PATH ADDRESS FILE
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { RECORD = 1336, CHUNK = 16000, PORT = 1235 };

static int send_all(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return -1;
        }
        bytes += sent;
        size -= (size_t)sent;
    }
    return 0;
}

static int receive_exact(int fd, unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t got = recv(fd, bytes, size, 0);
        if (got <= 0) {
            return -1;
        }
        bytes += got;
        size -= (size_t)got;
    }
    return 0;
}

static unsigned read_le(const unsigned char* bytes, int width) {
    unsigned value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

static int download(const char* remote, const char* address, const char* path) {
    static unsigned char record[RECORD], buffer[CHUNK];
    struct sockaddr_in server = {.sin_family = AF_INET, .sin_port = htons(PORT)};
    if (strlen(remote) >= 260 || inet_pton(AF_INET, address, &server.sin_addr) != 1) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&server, sizeof server) != 0) {
        return -1;
    }
    record[0] = 91;
    memcpy(record + 132, remote, strlen(remote));
    record[1320] = 1;
    if (send_all(fd, record, RECORD) != 0 || receive_exact(fd, record, RECORD) != 0 ||
        read_le(record + 1318, 2) != 0) {
        return -1;
    }
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        return -1;
    }
    unsigned left = read_le(record + 652, 4);
    while (left > 0) {
        ssize_t got = recv(fd, buffer, left < CHUNK ? left : CHUNK, 0);
        if (got <= 0 || fwrite(buffer, 1, (size_t)got, file) != (size_t)got) {
            return -1;
        }
        left -= (unsigned)got;
    }
    shutdown(fd, SHUT_WR);
    while (recv(fd, buffer, CHUNK, 0) > 0) {
    }
    close(fd);
    return fclose(file);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: plain_download REMOTE_PATH ADDRESS FILE\n");
        return 2;
    }
    return download(argv[1], argv[2], argv[3]) == 0 ? 0 : 1;
}
