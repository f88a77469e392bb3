#pragma once
// The standard streams of a program that was built without a console of its own.
namespace orvelle::os {

// Windows: a windowed program started from a console has no standard output there. When the
// standard output and error lead nowhere, they are joined to the console of the parent
// process, if it has one, so that result lines reach the user. Streams redirected to a file
// or a pipe are kept. Linux: nothing to do.
void use_parent_console();

}  // namespace orvelle::os
