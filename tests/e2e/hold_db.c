// Holds an SQLite database the way another program does while it writes:
// reads one command a line from standard input and answers each on standard
// output once it is done.
//   hold      BEGIN EXCLUSIVE and a write inside it   -> "held"
//   rollback  ROLLBACK                                -> "rolled back"
// Built by the end-to-end harness with the system's compiler.
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

static int run(sqlite3* db, const char* sql) {
  char* error = NULL;
  if (sqlite3_exec(db, sql, NULL, NULL, &error) != SQLITE_OK) {
    fprintf(stderr, "hold_db: %s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: hold_db DATABASE\n");
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    fprintf(stderr, "hold_db: cannot open %s\n", argv[1]);
    return 1;
  }
  sqlite3_busy_timeout(db, 10000);
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready\n");
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    if (strncmp(line, "hold", 4) == 0) {
      if (!run(db, "BEGIN EXCLUSIVE") ||
          !run(db, "INSERT INTO cursorDiskKV (key, value) VALUES ('composerData:pending', '{}')"))
        return 1;
      printf("held\n");
    } else if (strncmp(line, "rollback", 8) == 0) {
      if (!run(db, "ROLLBACK")) return 1;
      printf("rolled back\n");
    }
  }
  sqlite3_close(db);
  return 0;
}
