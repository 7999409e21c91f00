/* The cost of a close-out done the plain way, for the benchmark to measure the
 * program against: the same record traffic over the same books, with one read(2)
 * per record read, one read and one write per record write, and one write per
 * progress mark. It does not do the arithmetic: a period total is the bytes of
 * one amount slot, a cleared slot the zero bytes of the run. Then it starts
 * KORVAN.EXE as the program does.
 *
 *   reference_close_out BOOKS-DIRECTORY   (ACME.KEY and ACME.AGE there)
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { KEY = 57, AGE = 96, BLOCK = 128 };
static unsigned char blocks[2 * BLOCK + AGE];
static const unsigned char cleared[8] = {0, 0, 0, 0, 0, 0, 0x3e, 0};

/* Record r of length len into rec: the blocks it touches, in one read. */
static void get(int fd, int len, int r, unsigned char *rec) {
  long at = (long)(r - 1) * len, first = at / BLOCK * BLOCK;
  long span = (at + len + BLOCK - 1) / BLOCK * BLOCK - first;
  ssize_t got = pread(fd, blocks, (size_t)span, first);
  if (got < 0) exit(1);
  memset(blocks + got, 0, (size_t)(span - got));
  memcpy(rec, blocks + (at - first), (size_t)len);
}

/* The blocks read afresh, the record laid over them, all of them in one write. */
static void put(int fd, int len, int r, const unsigned char *rec) {
  long at = (long)(r - 1) * len, first = at / BLOCK * BLOCK;
  long span = (at + len + BLOCK - 1) / BLOCK * BLOCK - first;
  ssize_t got = pread(fd, blocks, (size_t)span, first);
  if (got < 0) exit(1);
  memset(blocks + got, 0, (size_t)(span - got));
  memcpy(blocks + (at - first), rec, (size_t)len);
  if (pwrite(fd, blocks, (size_t)span, first) != span) exit(1);
}

static void mark(const char *text) {
  if (write(1, text, strlen(text)) < 0) exit(1);
}

int main(int argc, char **argv) {
  unsigned char key[KEY], age[AGE];
  char path[4096];
  if (argc != 2) return 2;
  snprintf(path, sizeof path, "%s/ACME.KEY", argv[1]);
  int k = open(path, O_RDWR);
  snprintf(path, sizeof path, "%s/ACME.AGE", argv[1]);
  int a = open(path, O_RDWR);
  if (k < 0 || a < 0) return 1;

  get(k, KEY, 1, key);
  int accounts = key[12] | key[13] << 8;
  get(a, AGE, 1, age);
  int buckets = atoi((const char *)age), period = atoi((const char *)age + 16);
  mark("\033[H\033[2J                            *** Working ***\n\n");
  for (int r = 2; r <= accounts; ++r) {
    get(k, KEY, r, key);
    int bucket = key[54] | key[55] << 8;
    if (bucket >= 3) {
      get(a, AGE, bucket, age);
      memcpy(key + 14, age + 8L * (period - 1), 8);
      put(k, KEY, r, key);
    }
    mark(" * ");
  }
  mark(" \n");
  get(a, AGE, 1, age);
  age[16 + 1] = (unsigned char)('0' + period % 4 + 1);
  age[24] = 'I';
  put(a, AGE, 1, age);
  mark("\033[H\033[2J \n              -- Please Wait, Working --\n");
  for (int r = 2; r <= buckets; ++r) {
    get(a, AGE, r, age);
    for (int s = period % 4; s < 12; s += 4) memcpy(age + 8L * s, cleared, sizeof cleared);
    mark("- ");
    put(a, AGE, r, age);
  }
  mark("\n *** Done ***\n");
  close(k);
  close(a);
  execl("./KORVAN.EXE", "KORVAN.EXE", (char *)NULL);
  return 1;
}
