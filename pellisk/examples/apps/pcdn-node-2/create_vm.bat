@echo off
SET   "vm_name=zelto-pcdn-02"
call scripts\start.bat
