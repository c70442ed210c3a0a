#pragma once

// Ends the database work of this process from another thread, as an interrupt must: every
// statement that runs now is cancelled where its driver allows it, and every statement,
// commit or connect that starts afterwards fails at once (state HY008), until
// ResumeStatements(); a rollback still runs. The work then fails like any failed statement,
// and its transaction is rolled back. A call that the cancel does not end (a server that
// stopped answering, a driver that cannot cancel) is given up on by the CStallWatchdog,
// where the program runs one. Safe to call from any thread, but not from a signal handler
// (it takes a lock).
void CancelStatements();

// Whether CancelStatements() has been called (and not ResumeStatements() since): database
// work that fails now failed because of it, and work of a job that is no driver call (a file
// copied before the first statement) stops too.
bool StatementsCancelled();

// Lets statements run again after CancelStatements().
void ResumeStatements();
