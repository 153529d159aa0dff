// The file system behind the sequential files.
#pragma once
