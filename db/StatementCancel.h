#pragma once

// Ends the database work of this process from another thread, as an interrupt must: every
// statement that runs now is cancelled where its driver allows it, and every statement
// that starts afterwards fails at once (state HY008), until ResumeStatements(). The work
// then fails like any failed statement, and its transaction is rolled back. Safe to call
// from any thread, but not from a signal handler (it takes a lock).
void CancelStatements();

// Lets statements run again after CancelStatements().
void ResumeStatements();
